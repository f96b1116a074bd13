// The table of stored data on the privacy page, in the order it is shown.

export type StoredData = { what: string; why: string; howLong: string };

export const storedData: readonly StoredData[] = [
  {
    what: "Your username, your password, and when you registered. The password is stored only as a hash (Argon2id), which cannot be turned back into it.",
    why: "So that you can sign in, and others can find you by your username.",
    howLong:
      "Until you delete your account. After that, only a hash of your username stays, so that nobody else can take it.",
  },
  {
    what: "Your nickname and your avatar. Quib stores its own copy of the picture, made from what you uploaded, without the rest of the file.",
    why: "To show you to others.",
    howLong:
      "Until you change or remove them, or delete your account. A replaced avatar is deleted at once, or within an hour if the storage could not be reached.",
  },
  {
    what: "Your email address, if you add one, and a new address while it waits for you to confirm it.",
    why: "Only to send you a link that resets your password. Quib sends no other mail.",
    howLong:
      "Until you remove it or delete your account. An address waiting for confirmation goes after 24 hours, and a password reset link after 30 minutes.",
  },
  {
    what: "Your sessions: a random token for each device you sign in on, stored as a hash, and when it started and ends.",
    why: "To keep you signed in.",
    howLong:
      "Until you sign out on that device, reset your password or delete your account, or after 30 days without use.",
  },
  {
    what: "Your friends, the friend requests you sent and got, and the people you blocked, each with when.",
    why: "To show your friends, and to keep those you blocked away.",
    howLong: "Until you or the other person ends it, or one of you deletes their account.",
  },
  {
    what: "The channels you are in, your role in each, the channels and rooms you created, and the invites you made, with who made them. An invite code is stored only as a hash.",
    why: "To run channels and decide who may do what in them.",
    howLong: "Until you leave, or the channel or room is deleted. An invite lasts at most 30 days.",
  },
  {
    what: "The messages you write, with when and where: a text room or a direct chat. How far you have read in each.",
    why: "Chat with history, which you and the others in the conversation can read on every device.",
    howLong:
      "Until the text room or its channel is deleted. A direct chat goes once both people in it have deleted their accounts. When you delete your account, your messages stay, from \u201cDeleted user\u201d, so that the conversation still makes sense to the others.",
  },
  {
    what: "Which voice room or direct call you are in, while you are in it.",
    why: "To let you in, and show others who is there.",
    howLong: "Until you leave the call.",
  },
  {
    what: "Whether you are online.",
    why: "To show your friends and the people in your channels.",
    howLong: "While Quib is open on one of your devices, and 10 seconds after.",
  },
  {
    what: "Counts of your attempts, such as sign-ins, messages and friend requests, by your account, your IP address, or a hash of an email address.",
    why: "To stop abuse, such as guessing passwords or flooding others with requests.",
    howLong:
      "At most 24 hours, most of them an hour or less. A count of all requests per IP address is kept in memory only, and forgotten within minutes.",
  },
  {
    what: "Changes on their way to your other devices and to others, such as a new message, while the servers pass them on.",
    why: "To deliver them at once.",
    howLong: "At most about an hour.",
  },
];

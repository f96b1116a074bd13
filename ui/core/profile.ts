// How every view shows a user, and the operations on the signed-in user's own profile.
import { apiRequest, serviceOrigin } from "./api";
import { channels } from "./channels/channels";
import { session } from "./session";
import { isUser, type User } from "./user";

export function displayName(user: User): string {
  if (user.deleted) return "Deleted user";
  return user.nickname ?? user.username;
}

// Only pictures the service stored itself are loaded; anything else shows initials.
const avatarPath = /^\/api\/avatars\/[a-z2-7]{26}\.(?:jpg|png)$/;

export function avatarSource(user: User): string | null {
  const path: unknown = user.avatarUrl;
  return typeof path === "string" && avatarPath.test(path) ? serviceOrigin() + path : null;
}

export interface ProfileOptions {
  request?: typeof apiRequest;
  replaceSessionUser?: (user: User) => void;
  // Puts the newer copy into every loaded member list.
  applyUser?: (user: User) => void;
}

export function createProfile(options: ProfileOptions = {}) {
  const request = options.request ?? apiRequest;
  const replaceSessionUser = options.replaceSessionUser ?? session.replaceSessionUser;
  const applyUser = options.applyUser ?? channels.applyUser;

  // The service's other copies (friends, chats, authors) follow its user.updated event.
  const adopt = async (work: Promise<{ user?: unknown } | undefined>): Promise<User> => {
    const user = (await work)?.user;
    if (!isUser(user)) throw new TypeError("the service answered without a user record");
    replaceSessionUser(user);
    applyUser(user);
    return user;
  };

  return {
    // An empty text removes the nickname.
    setNickname: (nickname: string) => adopt(request("PATCH", "/api/profile", { nickname })),
    // The file's own media type goes as the content type; an empty one sends none.
    uploadAvatar: (file: Blob) => adopt(request("PUT", "/api/profile/avatar", file)),
    removeAvatar: () => adopt(request("DELETE", "/api/profile/avatar")),
  };
}

export const profile = createProfile();
export const { setNickname, uploadAvatar, removeAvatar } = profile;

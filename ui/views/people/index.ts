export { FriendsView } from "./FriendsView";
export { DirectChatView } from "./DirectChatView";
export { DirectChatsList } from "./DirectChatsList";
export { blockEntry, usePersonDialogs, type PersonAction } from "./PersonDialogs";
export { usePersonStatus, useOnlineSet } from "./hooks";
export { PersonDetail } from "./PersonDetail";
export { statusText } from "./personStatus";

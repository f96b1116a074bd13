export { ChannelPlace } from "./ChannelPlace";
export { ChannelIndex } from "./ChannelIndex";
export { TextRoomView } from "./RoomViews";
export { CreateChannelDialog } from "./ChannelDialogs";
export { useChannelList, useUnreadRooms } from "./hooks";
export { unreadChannelIds } from "./summary";

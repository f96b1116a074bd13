export { RoomConversationView, type RoomConversationViewProps } from "./RoomConversationView";
export {
  ConversationView,
  type ConversationViewProps,
  type ConversationLog,
  type ConversationReader,
  type ConversationTexts,
} from "./ConversationView";
export { useRegistryLog } from "./useRegistryLog";

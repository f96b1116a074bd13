// The client core as a test page exposes it: every operation the browser tests drive.
import * as api from "../../../ui/core/api";
import * as channels from "../../../ui/core/channels/channels";
import * as conversation from "../../../ui/core/conversations/conversation";
import * as roomConversations from "../../../ui/core/conversations/roomConversations";
import * as presence from "../../../ui/core/presence";
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import * as signedInModules from "../../../ui/core/signedInModules";
import * as unread from "../../../ui/core/unread";

const core = {
  api,
  channels,
  conversation,
  presence,
  realtime,
  roomConversations,
  session,
  signedInModules,
  unread,
};
export type Core = typeof core;

declare global {
  interface Window {
    quibCore: Core;
  }
}

window.quibCore = core;

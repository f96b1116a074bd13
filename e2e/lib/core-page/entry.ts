// The client core as a test page exposes it: every operation the browser tests drive.
import * as account from "../../../ui/core/account";
import * as api from "../../../ui/core/api";
import * as channels from "../../../ui/core/channels/channels";
import * as conversation from "../../../ui/core/conversations/conversation";
import * as directChats from "../../../ui/core/directChats/directChats";
import * as blocks from "../../../ui/core/friends/blocks";
import * as friends from "../../../ui/core/friends/friends";
import * as roomConversations from "../../../ui/core/conversations/roomConversations";
import * as presence from "../../../ui/core/presence";
import * as profile from "../../../ui/core/profile";
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import * as signedInModules from "../../../ui/core/signedInModules";
import * as unread from "../../../ui/core/unread";
import { registerConnected, runUntilConnected } from "./registerConnected";

const core = {
  account,
  api,
  blocks,
  channels,
  conversation,
  directChats,
  friends,
  presence,
  profile,
  realtime,
  registerConnected,
  roomConversations,
  runUntilConnected,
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

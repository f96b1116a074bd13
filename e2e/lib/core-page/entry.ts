// The client core as a test page exposes it: every operation the browser tests drive.
import * as api from "../../../ui/core/api";
import * as realtime from "../../../ui/core/realtime";
import * as session from "../../../ui/core/session";
import * as signedInModules from "../../../ui/core/signedInModules";

const core = { api, realtime, session, signedInModules };
export type Core = typeof core;

declare global {
  interface Window {
    quibCore: Core;
  }
}

window.quibCore = core;

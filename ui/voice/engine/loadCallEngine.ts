// The call engine and LiveKit load in their own chunk, on the first call.
export type { CallCallbacks, CallHandle, EndReason, JoinOptions, Peer } from "./callEngine";

export const loadCallEngine = () => import("./callEngine");

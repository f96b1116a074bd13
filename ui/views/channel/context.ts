import { useOutletContext } from "react-router";
import type { RoomKind } from "../../core/channels/records";
import type { ChannelSummary } from "./summary";

export type LoadStatus = "loading" | "ready" | "failed";

// What the channel layout gives the views inside it.
export interface ChannelOutlet {
  summary: ChannelSummary;
  roomsStatus: LoadStatus;
  admin: boolean;
  createRoom: (kind: RoomKind) => void;
}

export function useChannelOutlet(): ChannelOutlet {
  return useOutletContext<ChannelOutlet>();
}

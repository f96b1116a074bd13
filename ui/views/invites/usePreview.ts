import { useEffect, useState } from "react";
import { channels } from "../../core/channels/channels";
import type { InvitePreview } from "../../core/channels/records";
import { inviteFailureText, notWholeText } from "./inviteRules";

export type PreviewState =
  | { status: "loading" }
  | { status: "ready"; preview: InvitePreview }
  | { status: "failed"; problem: string };

interface Shown {
  code: string | null;
  state: PreviewState;
}

const startFor = (code: string | null): PreviewState =>
  code === null ? { status: "failed", problem: notWholeText } : { status: "loading" };

/** Where a code leads. A new code starts again at loading; an answer for an older code is dropped. */
export function usePreview(code: string | null): PreviewState {
  const [shown, setShown] = useState<Shown>(() => ({ code, state: startFor(code) }));

  useEffect(() => {
    if (code === null) return;
    let current = true;
    channels.previewInvite(code).then(
      (preview) => current && setShown({ code, state: { status: "ready", preview } }),
      (failure) =>
        current &&
        setShown({ code, state: { status: "failed", problem: inviteFailureText(failure) } }),
    );
    return () => {
      current = false;
    };
  }, [code]);

  // Read during the render that brings a new code, so the old preview never shows for it.
  return shown.code === code ? shown.state : startFor(code);
}

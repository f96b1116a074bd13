import { useEffect, useEffectEvent, useId, useRef, useState } from "react";
import { Button, Keycap } from "../../kit";
import { hostInfo } from "../../core/host";
import { CaptureArea } from "./CaptureArea";
import { bindingLabel, type PushToTalkReach } from "./listener";
import { pushToTalkTexts } from "./texts";
import "./pushToTalk.css";

export interface PushToTalkKeyFieldProps {
  binding: string;
  reach: PushToTalkReach;
  onChange: (binding: string) => void;
  // Told whenever capturing starts or ends, and false when the field goes away, so that the held
  // key does not transmit while it is being chosen.
  onCapturing: (capturing: boolean) => void;
}

export function PushToTalkKeyField({
  binding,
  reach,
  onChange,
  onCapturing,
}: PushToTalkKeyFieldProps) {
  const [capturing, setCapturing] = useState(false);
  const shown = useRef(false);
  const changeRef = useRef<HTMLButtonElement>(null);
  const report = useEffectEvent(onCapturing);
  const labelId = useId();
  const helpId = useId();
  const label = bindingLabel(binding);
  const texts = pushToTalkTexts(reach, hostInfo()?.platform ?? null);

  useEffect(() => {
    if (shown.current === capturing) return;
    shown.current = capturing;
    report(capturing);
    if (!capturing) changeRef.current?.focus();
  }, [capturing]);

  useEffect(() => () => report(false), []);

  return (
    <div role="group" aria-labelledby={labelId} className="ptt-field">
      <div id={labelId} className="ptt-field__label">
        Push-to-talk key
      </div>
      {capturing ? (
        <CaptureArea
          binding={binding}
          onPick={(picked) => {
            onChange(picked);
            setCapturing(false);
          }}
          onCancel={() => setCapturing(false)}
        />
      ) : (
        <div className="ptt-field__row">
          <Keycap label={label} />
          <Button
            ref={changeRef}
            variant="ghost"
            size="small"
            aria-label={`Change push-to-talk key ${label}`}
            aria-describedby={helpId}
            onClick={() => setCapturing(true)}
          >
            Change
          </Button>
        </div>
      )}
      <p id={helpId} className="ptt-field__help">
        {texts.fieldHelp}
      </p>
    </div>
  );
}

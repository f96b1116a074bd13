import { useRef, useState } from "react";
import { isApiError } from "../../core/api";
import {
  avatarSource,
  displayName,
  removeAvatar,
  setNickname,
  uploadAvatar,
} from "../../core/profile";
import type { User } from "../../core/user";
import { AlertLine, Avatar, Button, Dialog, FileButton, Form, VisuallyHidden } from "../../kit";
import { FormField } from "../auth/FormParts";
import { useForm } from "../auth/form";
import {
  checkNickname,
  checkPicture,
  generalFailureText,
  normalizeDisplayText,
  pictureAccept,
  serverMessageAsFieldError,
} from "../rules";
import { FormEnd } from "./FormParts";
import { useOpening } from "./useOpening";

export function pictureFailureText(failure: unknown): string {
  if (isApiError(failure) && failure.code === "invalid_avatar") {
    return serverMessageAsFieldError(failure.message);
  }
  if (isApiError(failure) && failure.code === "too_large") return "Use a picture of at most 8 MB.";
  return generalFailureText(failure);
}

export function ProfileDialog({
  open,
  user,
  onClose,
}: {
  open: boolean;
  user: User;
  onClose: () => void;
}) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Profile"
      description="How others see you. Your username stays the same, so people with the same nickname can be told apart."
    >
      <ProfileForm user={user} onClose={onClose} />
    </Dialog>
  );
}

type PictureState = "idle" | "uploading" | "removing";
const fields = ["nickname"] as const;

function ProfileForm({ user, onClose }: { user: User; onClose: () => void }) {
  const [nickname, setText] = useState(user.nickname ?? "");
  const [picture, setPicture] = useState<PictureState>("idle");
  const [pictureAlert, setPictureAlert] = useState<string | undefined>();
  const [status, setStatus] = useState("");
  const shown = useOpening();
  const form = useForm(fields);
  const hasPicture = avatarSource(user) !== null;
  const pictureBusy = picture !== "idle";
  const busy = useRef(false);

  const runPicture = async (state: PictureState, work: () => Promise<unknown>, done: string) => {
    if (busy.current) return;
    busy.current = true;
    setPicture(state);
    setPictureAlert(undefined);
    setStatus("");
    try {
      await work();
      if (shown.current) setStatus(done);
    } catch (failure) {
      if (shown.current) setPictureAlert(pictureFailureText(failure));
    } finally {
      busy.current = false;
      if (shown.current) setPicture("idle");
    }
  };

  const choose = (file: File) => {
    const refused = checkPicture(file);
    if (refused !== undefined) {
      setStatus("");
      setPictureAlert(refused);
      return;
    }
    void runPicture("uploading", () => uploadAvatar(file), "Picture saved.");
  };

  const submit = form.onSubmit(() => ({
    check: () => {
      const error = checkNickname(nickname);
      return error === undefined ? {} : { nickname: error };
    },
    run: async () => {
      if (normalizeDisplayText(nickname) !== (user.nickname ?? "")) await setNickname(nickname);
      onClose();
    },
    clearBusyOnSuccess: true,
    failed: (failure) =>
      isApiError(failure) && failure.code === "invalid_nickname"
        ? { errors: { nickname: serverMessageAsFieldError(failure.message) } }
        : { alert: generalFailureText(failure) },
  }));

  return (
    <>
      <div className="settings-picture">
        <Avatar
          id={user.id}
          name={displayName(user)}
          src={avatarSource(user)}
          size={72}
          surface="surface-3"
        />
        <div className="settings-picture__about">
          <span className="settings-picture__name">{displayName(user)}</span>
          <span className="settings-picture__username">{user.username}</span>
          <div className="settings-row">
            <FileButton
              size="small"
              icon="person"
              accept={pictureAccept}
              disabled={pictureBusy}
              onChoose={choose}
            >
              {picture === "uploading"
                ? "Uploading…"
                : hasPicture
                  ? "Change picture"
                  : "Upload picture"}
            </FileButton>
            {hasPicture && (
              <Button
                size="small"
                variant="ghost"
                disabled={pictureBusy}
                onClick={() => void runPicture("removing", removeAvatar, "Picture removed.")}
              >
                {picture === "removing" ? "Removing…" : "Remove"}
              </Button>
            )}
          </div>
        </div>
      </div>
      <p className="settings-note">
        PNG, JPEG, WebP or GIF, up to 8 MB. Cropped to a square. A new picture is saved right away.
      </p>
      <div role="status" className="settings-status">
        <VisuallyHidden>{status}</VisuallyHidden>
      </div>
      <AlertLine>{pictureAlert}</AlertLine>
      <Form onSubmit={submit}>
        <FormField
          form={form}
          field="nickname"
          label="Nickname"
          placeholder={user.username}
          help="Shown instead of your username. Up to 32 characters. Others can have the same one."
          spellCheck={false}
          autoComplete="off"
          data-autofocus=""
          value={nickname}
          onChange={setText}
        />
        <FormEnd form={form} onCancel={onClose} label="Save" busyLabel="Saving…" />
      </Form>
    </>
  );
}

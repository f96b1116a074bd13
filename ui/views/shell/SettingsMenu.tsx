import { useEffect, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { emailEnabled, loadFeatures, subscribeFeatures } from "../../core/features";
import { avatarSource, displayName } from "../../core/profile";
import { sessionState, signOut, subscribeSession } from "../../core/session";
import { checkForUpdate, installUpdate, subscribeUpdates, updateState } from "../../core/updates";
import type { User } from "../../core/user";
import {
  Avatar,
  Button,
  chooseTheme,
  Dialog,
  IconButton,
  Menu,
  useThemeChoice,
  type MenuActionItem,
  type MenuEntry,
  type ThemeChoice,
} from "../../kit";
import { useVoiceSession } from "../../voice/session/VoiceSessionProvider";
import { DataDialog, DeleteAccountDialog, EmailDialog, ProfileDialog } from "../settings";
import { updateEntry, updateWaits } from "./updateEntry";
import { useStartAtLogin } from "./startAtLogin";

const themeLabels: Record<ThemeChoice, string> = {
  dark: "Dark",
  light: "Light",
  system: "Match system",
};

function signedInDetail(user: User): string {
  return user.nickname ? `${user.nickname} (${user.username})` : user.username;
}

type AccountDialog = "profile" | "email" | "data" | "delete";

// The menu at the bottom of the rail.
export function SettingsMenu() {
  const { openSettings } = useVoiceSession();
  const session = useSyncExternalStore(subscribeSession, sessionState);
  const theme = useThemeChoice();
  const updates = useSyncExternalStore(subscribeUpdates, updateState);
  const update = updateEntry(updates, { check: checkForUpdate, install: installUpdate });
  const navigate = useNavigate();
  const [stillSignedIn, setStillSignedIn] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const startAtLogin = useStartAtLogin();
  const user = session.status === "signed-in" ? session.user : null;
  const mailOn = useSyncExternalStore(subscribeFeatures, emailEnabled);
  const [dialog, setDialog] = useState<AccountDialog | null>(null);
  const closeDialog = () => setDialog(null);
  useEffect(() => {
    void loadFeatures();
  }, []);

  const trySignOut = async () => {
    setSigningOut(true);
    try {
      await signOut();
      setStillSignedIn(false);
    } catch {
      setStillSignedIn(true);
    } finally {
      setSigningOut(false);
    }
  };

  const accountActions: MenuActionItem[] = [
    { label: "Edit profile…", icon: "person", onSelect: () => setDialog("profile") },
    ...(mailOn
      ? [{ label: "Email address…", icon: "mail", onSelect: () => setDialog("email") } as const]
      : []),
    { label: "Your data…", icon: "download", onSelect: () => setDialog("data") },
    { label: "Delete account…", icon: "trash", danger: true, onSelect: () => setDialog("delete") },
    { label: "Sign out", icon: "leave", danger: true, onSelect: () => void trySignOut() },
  ];

  const entries: (MenuEntry | false | null)[] = [
    { kind: "action", label: "Voice settings…", icon: "mic", onSelect: openSettings },
    { kind: "separator" },
    {
      kind: "radio-group",
      heading: "Theme",
      options: (Object.keys(themeLabels) as ThemeChoice[]).map((choice) => ({
        label: themeLabels[choice],
        checked: theme === choice,
        onSelect: () => chooseTheme(choice),
      })),
    },
    (startAtLogin.entry || update) && { kind: "separator" },
    startAtLogin.entry,
    update,
    user && { kind: "separator" },
    user && {
      kind: "group",
      heading: "Signed in as",
      detail: signedInDetail(user),
      lead: (
        <Avatar
          id={user.id}
          name={displayName(user)}
          src={avatarSource(user)}
          size={24}
          surface="surface-3"
        />
      ),
      actions: accountActions,
    },
    { kind: "separator" },
    {
      kind: "action",
      label: "Privacy policy",
      icon: "shield",
      onSelect: () => navigate("/privacy"),
    },
  ];

  return (
    <>
      <Menu
        label="Settings"
        placement="right-end"
        entries={entries}
        trigger={(props) => (
          <IconButton
            {...props}
            icon="settings"
            label={updateWaits(updates) ? "Settings, update ready" : "Settings"}
            dot={updateWaits(updates)}
          />
        )}
      />
      {user && (
        <>
          <ProfileDialog open={dialog === "profile"} user={user} onClose={closeDialog} />
          <EmailDialog open={dialog === "email" && mailOn} onClose={closeDialog} />
          <DataDialog open={dialog === "data"} onClose={closeDialog} />
          <DeleteAccountDialog
            open={dialog === "delete"}
            onClose={closeDialog}
            onDownloadFirst={() => setDialog("data")}
          />
        </>
      )}
      <Dialog
        open={stillSignedIn}
        onClose={() => setStillSignedIn(false)}
        title="Still signed in"
        description="Quib could not be reached to end your session. Check your connection and try again."
        actions={
          <>
            <Button onClick={() => setStillSignedIn(false)}>Cancel</Button>
            <Button
              variant="primary"
              disabled={signingOut}
              data-autofocus
              onClick={() => void trySignOut()}
            >
              Try again
            </Button>
          </>
        }
      />
      <Dialog
        open={startAtLogin.failed}
        onClose={startAtLogin.dismissFailure}
        title={startAtLogin.wording.failureTitle}
        description={startAtLogin.wording.failureText}
        actions={
          <Button variant="primary" data-autofocus onClick={startAtLogin.dismissFailure}>
            OK
          </Button>
        }
      />
    </>
  );
}

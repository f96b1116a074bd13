import { useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { serviceOrigin } from "../../core/api";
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
  type MenuEntry,
  type ThemeChoice,
} from "../../kit";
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

function avatarAddress(user: User): string | null {
  return user.avatarUrl ? new URL(user.avatarUrl, serviceOrigin()).href : null;
}

// The menu at the bottom of the rail. Entries whose features come with later versions (voice
// settings, profile, e-mail, data and account deletion) join it then.
export function SettingsMenu() {
  const session = useSyncExternalStore(subscribeSession, sessionState);
  const theme = useThemeChoice();
  const updates = useSyncExternalStore(subscribeUpdates, updateState);
  const update = updateEntry(updates, { check: checkForUpdate, install: installUpdate });
  const navigate = useNavigate();
  const [stillSignedIn, setStillSignedIn] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const startAtLogin = useStartAtLogin();
  const user = session.status === "signed-in" ? session.user : null;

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

  const entries: (MenuEntry | false | null)[] = [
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
          name={user.nickname ?? user.username}
          src={avatarAddress(user)}
          size={24}
          surface="surface-3"
        />
      ),
      actions: [
        { label: "Sign out", icon: "leave", danger: true, onSelect: () => void trySignOut() },
      ],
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

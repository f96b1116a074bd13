// Every kit control in its variants on one page, for the browser test of the kit's visual rules
// (e2e/browser/kit-gallery.test.ts). Not part of the app build.
import "../base.css";
import { StrictMode, useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";
import {
  AlertLine,
  AuthLayout,
  Avatar,
  Button,
  ChannelTile,
  CountBadge,
  Dialog,
  EmptyState,
  Form,
  Icon,
  IconButton,
  IconLink,
  Keycap,
  KeycapButton,
  LinkButton,
  LinkRow,
  ListHeading,
  Menu,
  RadioGroup,
  Row,
  RowList,
  SegmentedControl,
  SelectField,
  ShellContext,
  SpeakingIcon,
  SwitchRow,
  TextField,
  ViewHeader,
  iconNames,
  startTheme,
  type MenuEntry,
} from "..";

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <ListHeading title={title} />
      {children}
    </section>
  );
}

const line = { display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8 } as const;

const settingsEntries: MenuEntry[] = [
  { kind: "action", label: "Voice settings…", icon: "mic", onSelect: () => {} },
  { kind: "separator" },
  {
    kind: "radio-group",
    heading: "Theme",
    options: [
      { label: "Dark", checked: true, onSelect: () => {} },
      { label: "Light", checked: false, onSelect: () => {} },
    ],
  },
  { kind: "checkbox", label: "Start when you log in", checked: true, onSelect: () => {} },
  {
    kind: "action",
    label: "Restart to update",
    detail: "Quib 0.4.0 is ready. Not during a call.",
    icon: "download",
    disabled: true,
    onSelect: () => {},
  },
  { kind: "separator" },
  {
    kind: "group",
    heading: "Signed in as",
    detail: "Ali (alice)",
    lead: <Avatar id="u1" name="Ali" size={24} surface="surface-3" />,
    actions: [{ label: "Sign out", icon: "leave", danger: true, onSelect: () => {} }],
  },
];

function Controls() {
  const [mode, setMode] = useState("voice");
  const [noise, setNoise] = useState("basic");
  const [echo, setEcho] = useState(true);
  const [dialogOpen, setDialogOpen] = useState(false);
  return (
    <main
      style={{
        display: "grid",
        gridTemplateColumns: "repeat(auto-fit, minmax(420px, 1fr))",
        gap: 32,
        padding: 24,
      }}
    >
      <h1 className="visually-hidden">Kit gallery</h1>
      <Section title="Buttons">
        <div style={line}>
          <Button>Secondary</Button>
          <Button variant="primary">Primary</Button>
          <Button variant="ghost">Ghost</Button>
          <Button variant="danger" icon="leave">
            Danger
          </Button>
          <Button variant="dangerSolid">Solid danger</Button>
          <Button variant="primary" disabled>
            Saving…
          </Button>
        </div>
        <div style={line}>
          <Button size="small" variant="primary" icon="check">
            Small primary
          </Button>
          <Button size="small">Small</Button>
          <Button size="small" variant="ghost" trailingIcon="chevronUp">
            Noise: Basic
          </Button>
          <LinkButton to="/sign-in" variant="primary">
            Link button
          </LinkButton>
          <span>
            A sentence with a <Button variant="link">link-styled button</Button>.
          </span>
        </div>
        <div style={line}>
          <IconButton icon="mic" label="Normal icon button" />
          <IconButton icon="person" label="Compact icon button" size="compact" />
          <IconButton icon="more" label="Tiny icon button" size="tiny" />
          <IconButton icon="micOff" label="Pressed" pressed dangerWhenPressed />
          <IconButton icon="headphones" label="Filled" filled />
          <IconButton icon="callEnd" label="Danger" danger />
          <IconButton icon="settings" label="Settings, update ready" dot />
          <IconLink to="/direct/u2" icon="message" label="Message Bob" />
          <Keycap label="V" />
          <Keycap label="Mouse 4" pressed />
          <KeycapButton
            label="Ctrl"
            title="Change push-to-talk key"
            aria-label="Push-to-talk key Ctrl. Change key"
          />
          <SpeakingIcon />
        </div>
      </Section>
      <Section title="Icons">
        <div style={{ ...line, color: "var(--text-2)" }}>
          {iconNames.map((name) => (
            <Icon key={name} name={name} label={name} size={24} />
          ))}
        </div>
      </Section>
      <Section title="Fields">
        <TextField label="Username" help="3 to 32 characters: letters a to z, digits, _ and ." />
        <TextField label="Password" type="password" error="Use at least 8 characters." />
        <SelectField
          label="Expires after"
          options={[
            { value: "1", label: "1 day" },
            { value: "7", label: "7 days" },
          ]}
          help="After that the link stops working."
        />
        <RadioGroup
          title="Input mode"
          value={mode}
          onChange={setMode}
          options={[
            { value: "ptt", label: "Push-to-talk", detail: "Hold a key to talk." },
            { value: "voice", label: "Voice activation", detail: "Talk without a key." },
          ]}
        />
        <SegmentedControl
          title="Noise suppression"
          value={noise}
          onChange={setNoise}
          help="Your webview's own suppression."
          options={[
            { value: "off", label: "Off", detail: "0 ms" },
            { value: "basic", label: "Basic", detail: "0 ms" },
            { value: "standard", label: "Standard", detail: "10 ms" },
          ]}
        />
        <SwitchRow
          label="Echo cancellation"
          detail="Keep on unless you use headphones only"
          checked={echo}
          onChange={setEcho}
        />
        <AlertLine>Quib could not be reached. Check your connection and try again.</AlertLine>
      </Section>
      <Section title="People and channels">
        <div style={line}>
          <Avatar id="u1" name="Alice Smith" title="Alice Smith" />
          <Avatar id="u2" name="bob" presence="online" />
          <Avatar id="u3" name="carol" presence="offline" size={40} />
          <Avatar id="u4" name="dan" speaking size={40} />
          <ChannelTile id="c1" name="Game Night" />
          <ChannelTile id="c2" name="dev" unread current />
          <CountBadge count={7} label="unread messages" />
          <CountBadge count={100} label="friend requests" />
        </div>
        <div style={{ width: 280, padding: 8, borderRadius: 10, background: "var(--surface-1)" }}>
          <ListHeading title="Rooms" count={4} />
          <RowList aria-label="Rooms">
            <LinkRow to="/general" icon="textRoom" label="general" />
            <LinkRow to="/random" icon="textRoom" label="random" unread />
            <LinkRow
              to="/news"
              icon="textRoom"
              label="news-and-announcements-for-everyone"
              unread={120}
              unreadLabel="unread messages"
              actions={
                <Menu
                  label="Room actions"
                  placement="below-end"
                  entries={[
                    { kind: "action", label: "Rename room…", icon: "edit", onSelect: () => {} },
                  ]}
                  trigger={(props) => (
                    <IconButton {...props} icon="more" label="Actions for news" size="tiny" />
                  )}
                />
              }
            />
            <Row
              tall
              leading={<Avatar id="u3" name="carol" surface="surface-1" />}
              label="carol"
              detail="Wants to be your friend"
              actions={<Button size="small">Decline</Button>}
            />
          </RowList>
        </div>
      </Section>
      <Section title="Views">
        <div
          style={{
            border: "1px solid var(--line)",
            borderRadius: 10,
            background: "var(--surface-2)",
          }}
        >
          <ShellContext.Provider
            value={{
              narrow: true,
              drawerOpen: false,
              openDrawer: () => {},
              closeDrawer: () => {},
              drawerLabel: "Open channels and rooms",
            }}
          >
            <ViewHeader
              leading="users"
              title="Friends"
              detail="3 online · 5 friends"
              actions={<IconButton icon="person" label="Profile" size="compact" />}
            />
          </ShellContext.Provider>
          <EmptyState
            icon="back"
            title="Nothing here"
            text="The link may be old, or the room was removed."
            action={<LinkButton to="/friends">Go to your friends</LinkButton>}
            level={3}
          />
        </div>
        <div style={line}>
          <Menu
            label="Settings"
            placement="right-end"
            entries={settingsEntries}
            trigger={(props) => <IconButton {...props} icon="settings" label="Settings" />}
          />
          <Menu
            label="Noise suppression"
            placement="above-end"
            wide
            entries={[
              {
                kind: "radio-group",
                heading: "Noise suppression",
                options: [
                  {
                    label: "Basic",
                    detail: "The webview's own",
                    checked: true,
                    onSelect: () => {},
                  },
                ],
              },
            ]}
            trigger={(props) => (
              <Button {...props} trailingIcon="chevronUp">
                Wide menu
              </Button>
            )}
          />
          <Button onClick={() => setDialogOpen(true)}>Open dialog</Button>
        </div>
        <Dialog
          open={dialogOpen}
          onClose={() => setDialogOpen(false)}
          title="Delete room"
          description="Delete “general” and all its messages for everyone? Nobody can undo it."
          actions={
            <>
              <Button onClick={() => setDialogOpen(false)}>Cancel</Button>
              <Button variant="dangerSolid">Delete room</Button>
            </>
          }
        >
          <TextField label="Your password" type="password" data-autofocus="" />
        </Dialog>
      </Section>
    </main>
  );
}

function SignIn() {
  return (
    <AuthLayout
      title="Sign in"
      lead="Welcome back."
      footer={
        <>
          New to Quib? <a href="#auth">Create an account</a>
        </>
      }
    >
      <Form onSubmit={(event) => event.preventDefault()}>
        <TextField label="Username" autoComplete="username" />
        <TextField label="Password" type="password" autoComplete="current-password" />
        <AlertLine>Wrong username or password.</AlertLine>
        <Button type="submit" variant="primary">
          Sign in
        </Button>
      </Form>
    </AuthLayout>
  );
}

startTheme();
const Page = location.hash === "#auth" ? SignIn : Controls;
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MemoryRouter initialEntries={["/general"]}>
      <Page />
    </MemoryRouter>
  </StrictMode>,
);

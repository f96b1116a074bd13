import type { MouseEvent, ReactNode } from "react";
import { useNavigate } from "react-router";
import { invokeHost, isInHost } from "../../core/host";
import { Button, Icon, LinkButton } from "../../kit";
import { storedData } from "./storedData";
import "./privacy.css";

// The authority named under "Complain."
const authorityAddress = "https://www.imy.se";

// What the operator of a server fills in. It stays visible as a marked blank.
function Blank({ children }: { children: string }) {
  return (
    <span className="privacy-blank">
      <span className="privacy-blank-label">To fill in:</span> {children}
    </span>
  );
}

// The first history entry of the app has index 0; later ones were reached inside the app.
function reachedInsideApp(): boolean {
  const state: unknown = window.history.state;
  if (typeof state !== "object" || state === null || !("idx" in state)) return false;
  return typeof state.idx === "number" && state.idx > 0;
}

function WayBack() {
  const navigate = useNavigate();
  if (reachedInsideApp()) {
    return (
      <Button variant="ghost" icon="back" onClick={() => navigate(-1)}>
        Back
      </Button>
    );
  }
  return (
    <LinkButton variant="ghost" icon="back" to="/">
      Open Quib
    </LinkButton>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="privacy-section">
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function StoredDataEntries() {
  return (
    <div className="privacy-entries">
      {storedData.map((entry) => (
        <dl className="privacy-entry" key={entry.what}>
          <div className="privacy-entry-what">
            <dt className="visually-hidden">What</dt>
            <dd>{entry.what}</dd>
          </div>
          <div>
            <dt>Why</dt>
            <dd>{entry.why}</dd>
          </div>
          <div>
            <dt>For how long</dt>
            <dd>{entry.howLong}</dd>
          </div>
        </dl>
      ))}
    </div>
  );
}

export function PrivacyPage() {
  return (
    <div className="privacy-page">
      <header className="privacy-bar">
        <span className="privacy-brand">
          <span className="privacy-logo">
            <Icon name="logo" />
          </span>
          <span className="privacy-wordmark">Quib</span>
        </span>
        <WayBack />
      </header>
      <main className="privacy-main">
        <article className="privacy-article">
          <header className="privacy-header">
            <h1 tabIndex={-1}>Privacy policy</h1>
            <p className="privacy-lead">
              What Quib keeps about you, why, for how long, where, and what you can do about it.
            </p>
            <p className="privacy-changed">
              Last changed: <Blank>the date this policy is published</Blank>
            </p>
          </header>

          <Section title="Who is responsible">
            <p>
              <Blank>
                the name of the person or organization responsible for this Quib server (the
                controller)
              </Blank>
            </p>
            <p>
              Questions about your data, and requests about your rights:{" "}
              <Blank>an email address to reach them</Blank>
            </p>
          </Section>

          <Section title="In short">
            <ul>
              <li>
                Quib keeps what it needs to run: your account, what you write, and who you are
                connected with.
              </li>
              <li>
                No ads, no tracking and no analytics. Nothing about you is sold or shared for
                marketing.
              </li>
              <li>Voice is never recorded or stored.</li>
              <li>
                You can download a copy of your data, and delete your account, from the settings
                menu.
              </li>
            </ul>
          </Section>

          <Section title="What Quib stores, why, and for how long">
            <StoredDataEntries />
            <p>
              The servers log errors so that they can be fixed. The logs hold no IP addresses, email
              addresses, passwords, tokens or message text. They are kept for{" "}
              <Blank>how long the host keeps logs</Blank>. Backups of the database are kept for{" "}
              <Blank>how long backups are kept, or that there are none</Blank>.
            </p>
          </Section>

          <Section title="On your device">
            <ul>
              <li>
                In a browser, Quib keeps you signed in with one cookie, which only Quib's own server
                reads. In the Windows app, your session token is kept in Windows Credential Manager,
                and in the Mac app in your login keychain. In the Linux app, it is kept in your
                desktop's keyring (the Secret Service).
              </li>
              <li>
                Your theme, voice settings and the volume you set for each person are kept in your
                browser or app, and never sent to the server.
              </li>
              <li>
                Quib uses no other cookies, and loads nothing from other sites: its fonts and code
                come from Quib itself.
              </li>
            </ul>
          </Section>

          <Section title="Who sees what">
            <ul>
              <li>
                Your friends and the people in your channels see your username, nickname and avatar,
                whether you are online, and which voice room you are in. Anyone who knows your exact
                username can send you a friend request.
              </li>
              <li>The people in a text room or direct chat read the messages written there.</li>
              <li>Your email address is seen only by you.</li>
              <li>
                Messages are not end-to-end encrypted, so whoever runs the servers can technically
                read them. Quib uses them for nothing but showing them to the people in the
                conversation.
              </li>
            </ul>
          </Section>

          <Section title="Where your data is">
            <ul>
              <li>
                The server, its database and the avatars:{" "}
                <Blank>the hosting provider, and the country of its data centers</Blank>
              </li>
              <li>
                Voice goes straight between your app and Quib's voice server, and passes through
                nothing else. The voice server gets your user id and the name you show for each
                call: <Blank>where the voice server runs</Blank>
              </li>
              <li>
                Mail, if you add an email address, is sent through an email service, which gets your
                address and the mail: <Blank>the email service, and the country it runs in</Blank>
              </li>
              <li>
                Data is moved outside the EU/EEA: <Blank>no, or where to and on what grounds</Blank>
              </li>
            </ul>
            <p>
              These providers process data only to run Quib, on behalf of whoever is responsible for
              it. Nobody else gets your data, unless the law requires it.
            </p>
          </Section>

          <Section title="On what grounds">
            <ul>
              <li>
                Your account, profile, friends, channels, messages and calls: to give you the
                service you signed up for (the GDPR, Article 6(1)(b)).
              </li>
              <li>
                Your email address: your consent, which you withdraw by removing it (Article
                6(1)(a)).
              </li>
              <li>
                Counts of attempts and error logs: a legitimate interest in keeping Quib safe and
                working (Article 6(1)(f)).
              </li>
            </ul>
          </Section>

          <Section title="Your rights">
            <ul>
              <li>
                <strong>A copy of your data.</strong> Your data, in the settings menu, downloads
                everything above that is yours as one JSON file, which other programs can read: your
                account, profile and avatar, email address, sessions, friends, requests, blocks,
                channels, read marks and every message you wrote.
              </li>
              <li>
                <strong>Correct it.</strong> Change your nickname and avatar under Edit profile, and
                your email address under Email address, in the settings menu.
              </li>
              <li>
                <strong>Delete it.</strong> Delete account, in the settings menu, with your
                password, deletes your account at once: your username, password, nickname, avatar,
                email address, sessions, friendships, requests and blocks. You leave every channel,
                and a channel where you are the only member is deleted with everything in it. Your
                messages stay, from {"\u201c"}Deleted user{"\u201d"}. If you are the only admin of a
                channel with other members, make someone else an admin, or delete the channel,
                first.
              </li>
              <li>
                <strong>Object, or ask for anything else</strong>, such as to limit how your data is
                used: write to the address under Who is responsible.
              </li>
              <li>
                <strong>Complain.</strong> You can complain to the data protection authority where
                you live or work. In Sweden, that is Integritetsskyddsmyndigheten (IMY), at{" "}
                <ExternalLink href={authorityAddress}>{authorityAddress}</ExternalLink>.
              </li>
            </ul>
          </Section>

          <Section title="Changes">
            <p>When this policy changes, the date at the top changes with it.</p>
          </Section>
        </article>
      </main>
    </div>
  );
}

// Inside the desktop program a web address opens in the default browser, not in the app's window.
function ExternalLink({ href, children }: { href: string; children: string }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isInHost() || (event.button !== 0 && event.button !== 1)) return;
    event.preventDefault();
    invokeHost("open_link", { url: href }).catch((error: unknown) =>
      console.error("the link was not opened", error),
    );
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" onClick={open} onAuxClick={open}>
      {children}
    </a>
  );
}

import { Link, useLocation } from "react-router";
import { CountBadge, Icon } from "../../kit";
import { homeLinkLabel } from "./homeLink";
import { SettingsMenu } from "./SettingsMenu";

// The friends and direct chats stores feed these counts once they exist; until then nothing waits.
const incomingRequests = 0;
const unreadChats = 0;

function HomeLink() {
  const { pathname } = useLocation();
  const current = !pathname.startsWith("/channels/");
  const count = incomingRequests + unreadChats;
  return (
    <Link
      className="shell-rail-home"
      to="/friends"
      title="Home"
      aria-label={homeLinkLabel(unreadChats, incomingRequests)}
      aria-current={current ? "page" : undefined}
    >
      <Icon name="logo" />
      {count > 0 && (
        <span className="shell-rail-badge" aria-hidden="true">
          <CountBadge count={count} label="" />
        </span>
      )}
    </Link>
  );
}

export function Rail() {
  return (
    <nav className="shell-rail" aria-label="Channels" data-region tabIndex={-1}>
      <HomeLink />
      <hr className="shell-rail-divider" />
      <div className="shell-rail-end">
        <SettingsMenu />
      </div>
    </nav>
  );
}

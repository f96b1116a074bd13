// The whole app with a plain direct chat at /direct/:friendId: the conversation view over the
// chat's message log, so that browser tests reach what direct messages carry before the app has
// its own direct chat view.
import "../../../ui/kit/base.css";
import { useCallback, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, useParams, type RouteObject } from "react-router";
import { RouterProvider } from "react-router/dom";
import { directChats } from "../../../ui/core/directChats/directChats";
import { useSession } from "../../../ui/core/hooks";
import { restoreSession } from "../../../ui/core/session";
import { startTheme } from "../../../ui/kit";
import { ConversationView } from "../../../ui/views/conversation";
import { routes } from "../../../ui/views/routes";

const reader = { markRead: () => {}, setReading: () => {} };

function DirectChat() {
  const friendId = useParams().friendId ?? "";
  const session = useSession();
  const subscribe = useCallback(
    (listener: () => void) => {
      const unsubscribe = directChats.logs.subscribe(listener);
      const release = directChats.logs.follow(friendId, friendId);
      return () => {
        release();
        unsubscribe();
      };
    },
    [friendId],
  );
  const state = useSyncExternalStore(subscribe, () => directChats.logs.state(friendId));
  const log = directChats.logs.get(friendId);
  if (!log || session.status !== "signed-in") return null;
  return (
    <ConversationView
      state={state}
      log={log}
      readPosition={null}
      reader={reader}
      texts={{
        label: "Direct messages",
        startText: "This is the start of your chat.",
        composerLabel: "Message",
        goneText: "Gone.",
      }}
      signedInUser={session.user}
    />
  );
}

// The same table, with the direct chat route's element replaced.
function withDirectChat(table: RouteObject[]): RouteObject[] {
  return table.map((route) =>
    route.path === "/direct/:friendId"
      ? { ...route, element: <DirectChat /> }
      : route.children
        ? { ...route, children: withDirectChat(route.children) }
        : route,
  );
}

startTheme();
void restoreSession();
createRoot(document.getElementById("root")!).render(
  <RouterProvider router={createBrowserRouter(withDirectChat(routes))} />,
);

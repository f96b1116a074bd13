import "./kit/base.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter } from "react-router";
import { RouterProvider } from "react-router/dom";
import { installQuitHandshake } from "./core/host";
import { restoreSession } from "./core/session";
import { startStartupRetry } from "./core/startupRetry";
import { startUpdates } from "./core/updates";
import { startTheme } from "./kit";
import { routes } from "./views/routes";

// Start-up, in this order: the theme before anything is drawn, the host's quit request, the
// update store, the sign-in state (loading at once, asked again while out of reach), then the
// routes.
startTheme();
installQuitHandshake();
startUpdates();
startStartupRetry();
void restoreSession();

const router = createBrowserRouter(routes);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}

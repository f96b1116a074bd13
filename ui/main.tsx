import "./kit/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startTheme } from "./kit";

function StartPage() {
  return (
    <main>
      <h1>Quib</h1>
      <p>Starting…</p>
    </main>
  );
}

startTheme();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <StartPage />
    </StrictMode>,
  );
}

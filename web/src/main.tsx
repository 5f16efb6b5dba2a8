import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { Wurzel } from "./shell/Wurzel";
import { appInfo } from "./shell/appInfo";

// The footer's version is the first thing the page asks the program for: ask before rendering.
void appInfo().catch(() => undefined);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Wurzel />
  </StrictMode>,
);

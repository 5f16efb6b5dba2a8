import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { Wurzel } from "./shell/Wurzel";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Wurzel />
  </StrictMode>,
);

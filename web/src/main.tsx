import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";

function Wurzel() {
  return <main className="min-h-screen bg-neutral-950 text-neutral-100">Vesk</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Wurzel />
  </StrictMode>,
);

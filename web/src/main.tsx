import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { invoke } from "./bruecke";

interface AppInfo {
  version: string;
}

// Until the page shell arrives: the root and a footer with the version.
function Wurzel() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    invoke<AppInfo>("app_info")
      .then((info) => setVersion(info.version))
      .catch(() => setVersion(""));
  }, []);
  return (
    <div className="flex h-full flex-col">
      <main className="flex-1" data-vesk-ziehen />
      <footer className="h-6 border-t border-gray-200 px-3 text-[11px] leading-6 text-gray-500">
        {version === null ? "Vesk" : version ? `Vesk ${version}` : "Vesk (Browser-Vorschau)"}
      </footer>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Wurzel />
  </StrictMode>,
);

import { Component, type ReactNode } from "react";

interface Zustand {
  fehler: Error | null;
}

// Catches a failure while drawing the screen area; footer and About dialog stay outside.
export class Fehlergrenze extends Component<{ children: ReactNode }, Zustand> {
  state: Zustand = { fehler: null };

  static getDerivedStateFromError(fehler: unknown): Zustand {
    return { fehler: fehler instanceof Error ? fehler : new Error(String(fehler)) };
  }

  render() {
    const { fehler } = this.state;
    if (!fehler) return this.props.children;
    return (
      <div className="p-6">
        <div className="rounded-md border border-red-200 bg-red-50 p-4 text-sm text-red-800">
          <div className="font-semibold">Hier ist etwas schiefgegangen.</div>
          <pre className="selectable mt-2 max-h-80 overflow-auto whitespace-pre-wrap text-xs">
            {fehler.stack || fehler.message}
          </pre>
          <button
            className="mt-3 rounded-md bg-red-600 px-3 py-1.5 text-white hover:bg-red-700"
            onClick={() => this.setState({ fehler: null })}
          >
            Nochmal versuchen
          </button>
        </div>
      </div>
    );
  }
}

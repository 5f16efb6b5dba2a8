// The start screen: the local start card (open a video, recent files) and the sign-in card.
import { useEffect, useState, type FormEvent } from "react";
import { anmelden } from "../zugang/backend";
import { aufrufen, fehlerText } from "../zugang/nativ";
import type { LokaleDatei } from "../mediathek/lokal";
import { RoteBox, ziehbereich } from "./teile";

interface Props {
  dateiFehler: string | null;
  lokalOeffnen: (id?: string) => void;
}

export function Start({ dateiFehler, lokalOeffnen }: Props) {
  return (
    <div
      {...ziehbereich}
      className="flex h-full items-center justify-center gap-6 overflow-auto bg-[#0d0c22] bg-cover bg-center p-6"
      style={{ backgroundImage: "url(/vesk-nacht.svg)" }}
    >
      <LokalKarte dateiFehler={dateiFehler} lokalOeffnen={lokalOeffnen} />
      <AnmeldeKarte />
    </div>
  );
}

function LokalKarte({ dateiFehler, lokalOeffnen }: Props) {
  const [zuletzt, setZuletzt] = useState<LokaleDatei[]>([]);

  useEffect(() => {
    let aktiv = true;
    aufrufen<unknown>("lokal_liste", { art: "video" })
      .then((liste) => {
        if (aktiv) setZuletzt(Array.isArray(liste) ? (liste as LokaleDatei[]) : []);
      })
      .catch(() => {
        if (aktiv) setZuletzt([]);
      });
    return () => {
      aktiv = false;
    };
  }, []);

  const vergessen = async (id: string) => {
    try {
      await aufrufen("lokal_vergessen", { mediaId: id });
      setZuletzt((alt) => alt.filter((d) => d.id !== id));
    } catch {
      // the row stays when the registry could not be changed
    }
  };

  return (
    <section data-vesk-nicht-ziehen="" className="flex max-h-[520px] w-[360px] flex-col rounded-xl bg-white p-6 shadow-xl">
      <div className="flex items-center gap-3">
        <img src="/vesk-icon.svg" alt="" className="h-10 w-10" />
        <span className="text-xl font-bold">Vesk</span>
      </div>
      <p className="mt-3 text-sm text-gray-600">
        Ein Video vom Rechner öffnen, schneiden, Hintergrund weich, Musik darunter — und als Datei sichern. Ohne Konto.
      </p>
      <button
        className="mt-4 rounded-md bg-indigo-600 px-4 py-2 text-sm font-medium text-white hover:bg-indigo-700"
        onClick={() => lokalOeffnen()}
      >
        Video öffnen …
      </button>
      {dateiFehler && (
        <div className="mt-3">
          <RoteBox testId="datei-fehler">{dateiFehler}</RoteBox>
        </div>
      )}
      {zuletzt.length > 0 && (
        <div className="mt-5 min-h-0 flex-1 overflow-auto">
          <div className="text-xs font-semibold uppercase tracking-wide text-gray-500">Zuletzt geöffnet</div>
          <ul className="mt-2 space-y-1">
            {zuletzt.map((d) => (
              <li key={d.id} className="flex items-center gap-1">
                <button
                  className="min-w-0 flex-1 truncate rounded px-2 py-1 text-left text-sm hover:bg-gray-100 disabled:text-gray-400 disabled:hover:bg-transparent"
                  disabled={!d.vorhanden}
                  title={d.vorhanden ? d.pfad : "Liegt nicht mehr unter " + d.pfad}
                  onClick={() => lokalOeffnen(d.id)}
                >
                  {d.name}
                  {!d.vorhanden && " · fehlt"}
                </button>
                <button
                  className="rounded px-2 py-1 text-gray-400 hover:bg-gray-100 hover:text-gray-700"
                  title="Aus der Liste nehmen (die Datei, ihre Markierungen und Projekte bleiben)"
                  onClick={() => void vergessen(d.id)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function AnmeldeKarte() {
  const [email, setEmail] = useState("");
  const [passwort, setPasswort] = useState("");
  const [fehler, setFehler] = useState<string | null>(null);
  const [laeuft, setLaeuft] = useState(false);

  const absenden = async (e: FormEvent) => {
    e.preventDefault();
    setFehler(null);
    setLaeuft(true);
    try {
      await anmelden(email, passwort);
    } catch (err) {
      setFehler(fehlerText(err));
    }
    setLaeuft(false);
  };

  return (
    <section data-vesk-nicht-ziehen="" className="w-[360px] rounded-xl bg-white p-6 shadow-xl">
      <h2 className="flex items-center gap-1.5 text-lg font-semibold">
        Mit <img src="/tarveloLogo.png" alt="tarvelo" className="inline-block h-4" /> anmelden
      </h2>
      <p className="mt-2 text-sm text-gray-600">
        Mit deinem Tarvelo-Konto anmelden — Mediathek, Musik des Studios, Hochladen.
      </p>
      <form className="mt-4 space-y-3" onSubmit={absenden}>
        <label className="block text-sm">
          <span className="text-gray-700">E-Mail</span>
          <input
            type="email"
            autoComplete="username"
            required
            autoFocus
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            className="mt-1 block w-full rounded-md border border-gray-300 px-3 py-2 text-sm outline-none focus:border-indigo-500"
          />
        </label>
        <label className="block text-sm">
          <span className="text-gray-700">Passwort</span>
          <input
            type="password"
            autoComplete="current-password"
            required
            value={passwort}
            onChange={(e) => setPasswort(e.target.value)}
            className="mt-1 block w-full rounded-md border border-gray-300 px-3 py-2 text-sm outline-none focus:border-indigo-500"
          />
        </label>
        {fehler && <RoteBox testId="anmelde-fehler">{fehler}</RoteBox>}
        <button
          type="submit"
          disabled={laeuft}
          className="w-full rounded-md bg-gray-900 px-4 py-2 text-sm font-medium text-white hover:bg-black disabled:opacity-60"
        >
          {laeuft ? "Anmelden …" : "Anmelden"}
        </button>
      </form>
    </section>
  );
}

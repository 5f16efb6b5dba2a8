import type { Mandant } from "../zugang/backend";
import { rollenText } from "./bildschirm";
import { ziehbereich } from "./teile";

export function MandantWahl({
  mandanten,
  waehlen,
  abmelden,
}: {
  mandanten: Mandant[];
  waehlen: (m: Mandant) => void;
  abmelden: () => void;
}) {
  return (
    <div {...ziehbereich} className="flex h-full items-center justify-center overflow-auto p-6">
      <section data-vesk-nicht-ziehen="" className="w-[420px] rounded-xl border border-gray-200 bg-white p-6 shadow-sm">
        <h2 className="text-lg font-semibold">Studio wählen</h2>
        <p className="mt-1 text-sm text-gray-600">Die Mediathek dieses Studios wird geladen.</p>
        {mandanten.length === 0 ? (
          <p className="mt-4 text-sm text-gray-700">
            Dein Konto hat in keinem Studio eine Mitarbeiter-Rolle. Vesk braucht Admin, Manager oder Lehrer.
          </p>
        ) : (
          <ul className="mt-4 space-y-2">
            {mandanten.map((m) => (
              <li key={m.tenant_id}>
                <button
                  className="flex w-full items-center justify-between rounded-md border border-gray-200 px-3 py-2 text-left text-sm hover:border-indigo-400 hover:bg-indigo-50"
                  onClick={() => waehlen(m)}
                >
                  <span className="font-medium">{m.tenant_name}</span>
                  <span className="text-xs text-gray-500">{rollenText(m.role_name)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <button className="mt-5 text-sm text-gray-600 underline hover:text-gray-900" onClick={abmelden}>
          Abmelden
        </button>
      </section>
    </div>
  );
}

// One video tile with its hover preview: after 350 ms the video plays muted, looping through its
// marks (or the whole video when it has none).
import { useEffect, useRef, useState } from "react";
import { convertFileSrc } from "../bruecke";
import type { Markierung, Video } from "../zugang/plattform";
import { quelleVorhanden } from "./lokal";
import { brauchbareMarks, datumZeile, kachelTitel, videoMediaId, videoZustand, vorschauSchritt, ZUSTAND_TEXT } from "./logik";
import { minSek as zeitText } from "../model/texte";

const VORSCHAU_VERZUG_MS = 350;

export function Kachel({ video, marks, oeffnen }: { video: Video; marks: Markierung[]; oeffnen: () => void }) {
  const mediaId = videoMediaId(video);
  const aktiv = !!video.public_url && !!mediaId;
  const [vorschau, setVorschau] = useState(false);
  const [zeit, setZeit] = useState<{ jetzt: number; dauer: number } | null>(null);
  const uhr = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const betreten = () => {
    if (!video.public_url) return;
    clearTimeout(uhr.current);
    uhr.current = setTimeout(() => setVorschau(true), VORSCHAU_VERZUG_MS);
  };
  const verlassen = () => {
    clearTimeout(uhr.current);
    setVorschau(false);
    setZeit(null);
  };
  useEffect(() => () => clearTimeout(uhr.current), []);

  const hochkant = (video.height ?? 0) > (video.width ?? 0);
  const unterzeile = [video.course_name, video.level_name].filter((t) => !!t).join(" · ") || ZUSTAND_TEXT[videoZustand(video)];
  const dauer = zeit?.dauer ?? video.duration_seconds ?? 0;

  return (
    <button
      data-testid="kachel"
      disabled={!aktiv}
      title={kachelTitel(video)}
      onMouseEnter={betreten}
      onMouseLeave={verlassen}
      onClick={oeffnen}
      className="group block overflow-hidden rounded-lg border border-gray-200 bg-white text-left shadow-sm hover:border-indigo-300 hover:shadow disabled:opacity-50"
    >
      <div className="relative aspect-video bg-gray-900">
        {video.thumbnail_url ? (
          <img
            src={video.thumbnail_url}
            alt=""
            className={"absolute inset-0 h-full w-full " + (hochkant ? "object-contain" : "object-cover")}
          />
        ) : (
          <div className="absolute inset-0 flex items-center justify-center text-2xl text-white/60">▶</div>
        )}
        {vorschau && video.public_url && (
          <Vorschau
            mediaId={mediaId}
            url={video.public_url}
            marks={marks}
            ersatzDauer={video.duration_seconds ?? 0}
            melden={(jetzt, d) => setZeit({ jetzt, dauer: d })}
          />
        )}
        {(zeit !== null || !!video.duration_seconds) && (
          <span className="tabular absolute bottom-1.5 right-1.5 rounded bg-black/70 px-1.5 py-0.5 text-[11px] text-white">
            {zeit ? `${zeitText(zeit.jetzt)} / ${zeitText(zeit.dauer)}` : zeitText(video.duration_seconds ?? 0)}
          </span>
        )}
        {zeit && dauer > 0 && (
          <div className="absolute inset-x-0 bottom-0 h-1 bg-black/40">
            {marks.map((m) => (
              <div
                key={m.id}
                className="absolute inset-y-0 bg-blue-500"
                style={{ left: `${(m.start_sec / dauer) * 100}%`, width: `${((m.end_sec - m.start_sec) / dauer) * 100}%` }}
              />
            ))}
            <div className="absolute inset-y-0 left-0 bg-white" style={{ width: `${Math.min(100, (zeit.jetzt / dauer) * 100)}%` }} />
          </div>
        )}
        {marks.length > 0 && (
          <span className="tabular absolute left-1.5 top-1.5 flex h-5 min-w-5 items-center justify-center rounded-full bg-blue-600 px-1.5 text-[11px] font-semibold text-white">
            {marks.length}
          </span>
        )}
        {video.marketing_approved_at && (
          <span className="absolute right-1.5 top-1.5 rounded bg-white px-1.5 py-0.5 text-[10px] font-semibold text-gray-800">
            Werbemittel
          </span>
        )}
      </div>
      <div className="p-2.5">
        <div className="truncate text-sm font-medium" title={video.title ?? ""}>
          {video.title}
        </div>
        <div className="truncate text-xs text-gray-600">{unterzeile}</div>
        <div className="tabular text-[11px] text-gray-400">{datumZeile(video)}</div>
      </div>
    </button>
  );
}

function Vorschau({
  mediaId,
  url,
  marks,
  ersatzDauer,
  melden,
}: {
  mediaId: string | null;
  url: string;
  marks: Markierung[];
  ersatzDauer: number;
  melden: (jetzt: number, dauer: number) => void;
}) {
  const [quelle, setQuelle] = useState<string | null>(mediaId ? null : url);
  const [spielt, setSpielt] = useState(false);
  const ref = useRef<HTMLVideoElement>(null);
  const index = useRef(0);
  const liste = brauchbareMarks(marks);

  useEffect(() => {
    if (!mediaId) return;
    let gueltig = true;
    quelleVorhanden(mediaId, url)
      .then((q) => gueltig && setQuelle(q ? convertFileSrc(q.pfad) : url))
      .catch(() => gueltig && setQuelle(url));
    return () => {
      gueltig = false;
    };
  }, [mediaId, url]);

  useEffect(() => {
    const v = ref.current;
    return () => {
      // free the decoder at once
      if (!v) return;
      v.pause();
      v.removeAttribute("src");
      v.load();
    };
  }, []);

  const zumAnfang = () => {
    const v = ref.current;
    if (!v || liste.length === 0) return;
    index.current = 0;
    v.currentTime = liste[0].start_sec;
    void v.play().catch(() => undefined);
  };

  return (
    <video
      ref={ref}
      src={quelle ?? undefined}
      muted
      playsInline
      autoPlay
      preload="auto"
      loop={liste.length === 0}
      className={"absolute inset-0 h-full w-full object-contain transition-opacity duration-200 " + (spielt ? "opacity-100" : "opacity-0")}
      onPlaying={() => setSpielt(true)}
      onLoadedMetadata={zumAnfang}
      onEnded={zumAnfang}
      onTimeUpdate={() => {
        const v = ref.current;
        if (!v) return;
        if (liste.length > 0) {
          const schritt = vorschauSchritt(v.currentTime, liste, index.current);
          index.current = schritt.index;
          if (schritt.sprung !== null) v.currentTime = schritt.sprung;
        }
        melden(v.currentTime, Number.isFinite(v.duration) && v.duration > 0 ? v.duration : ersatzDauer);
      }}
    />
  );
}

// The page's pure core: edit model, render sequence, render job and stored documents.
export * from "./typen";
export * from "./spuren";
export * from "./kamera";
export * from "./eins";
export * from "./oben";
export * from "./stueck";
export * from "./musik";
export * from "./folge";
export * from "./fang";
export * from "./effekte";
export * from "./texte";
export * from "./auftrag";
export * from "./projekt";
export * from "./rezept";
export * from "./folgen";

// The program's version and platform for the footer, asked for once per page. The production
// entry asks before React renders, so the answer travels while the first screen is built.
import { aufrufen } from "../zugang/nativ";

export interface AppInfo {
  version: string;
  plattform: string;
  architektur: string;
}

let anfrage: Promise<AppInfo> | undefined;

export function appInfo(): Promise<AppInfo> {
  anfrage ??= aufrufen<AppInfo>("app_info");
  return anfrage;
}

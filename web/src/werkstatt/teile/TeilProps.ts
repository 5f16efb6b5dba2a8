// What every surface of the editor screen receives: the controller (commands) and its current state.
import type { Steuerung, WerkstattZustand } from "../steuerung";

export interface TeilProps {
  s: Steuerung;
  z: WerkstattZustand;
}

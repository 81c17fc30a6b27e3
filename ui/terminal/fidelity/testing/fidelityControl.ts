// What the fidelity test page hands its browser test (window.__KAVRO_FIDELITY__).
export interface FidelityControl {
  /** Writes to a fresh terminal's parser and resolves once it is parsed. */
  write(data: string): Promise<void>;
  /** The buffer's lines from the top of the screen, trailing blanks removed. */
  screen(): string[];
  /** The rows the renderer has drawn, as text (U+00A0 kept). */
  drawn(): string[];
  /** Whether the drawn cell at row, column carries an underline. */
  underlined(row: number, column: number): boolean;
  /** The colours the terminal draws its default background and foreground in now. */
  colours(): { background: string | undefined; foreground: string | undefined; drawnBackground: string };
  /** Writes, then reads the drawn rows two display frames after parsing, and how long that took. */
  heldFrame(data: string): Promise<{ drawn: string[]; elapsed: number }>;
  /** What the terminal answered the program (cursor reports). */
  replies(): string[];
  /** The clipboard writes the terminal handed on: text and size. */
  copies(): [string, number][];
  /** The parts of the library the mends reach that are no longer where they look for them. */
  missingInsides(): string[];
  /** The image addon's storage use and limit in MB, once it is loaded. */
  images(): Promise<{ usage: number; limit: number } | null>;
  /** The pixel size of the image standing on a buffer cell (row counted from the buffer's top), or null. */
  setImageLimit(mb: number): Promise<void>;
  imageAt(row: number, column: number): Promise<{ width: number; height: number } | null>;
}

// geoidcalc: geoid heights from the library's C++ compiled to WebAssembly.

/** A grid: its bytes, or where to read them (a URL; in Node also a file path). */
export type GridSource = Uint8Array | ArrayBuffer | ArrayBufferView | URL | string;

export interface OpenOptions {
  /** How the grid is interpolated: the library's 3 x 3 least-squares fit (default) or PROJ's bilinear. */
  method?: 'biquadratic' | 'bilinear';
  /**
   * The file name the grid's bytes stand for: messages name it, and formats
   * told by their name ending (".gtx", ".bin", ".isg", ".pgm") need it.
   * Default: the last part of the URL or path, else "grid".
   */
  name?: string;
}

/** The options of `geoidheight points`. */
export interface ConvertOptions {
  /** The height field h becomes H = h - N (orthometric) or H becomes h = H + N (ellipsoidal); without it N is appended. */
  to?: 'orthometric' | 'ellipsoidal';
  /** 1-based field numbers "LAT,LON[,H]" (default 1,2,3). */
  columns?: string | readonly number[];
  /** Fields separated by this character (and "quoted" as in CSV) instead of white space. */
  delimiter?: string;
  /** The first line (comments aside) is a header: passed on, with N appended. */
  header?: boolean;
  /** Decimals of the written values, 0 to 17 (default 4). */
  decimals?: number;
  /** Coordinates in radians. */
  radians?: boolean;
  /** The input's name in messages (default "standard input"). */
  name?: string;
  /** textConverter only: the converted text as bytes, exactly those the command writes (no UTF-8 decoding). */
  bytes?: boolean;
}

export interface ConvertResult {
  /** What `geoidheight points` writes to standard output (for a TextConverter: the part not yet returned by push). */
  text: string;
  /** What it writes to standard error: one numbered line per line not converted, and a closing count. */
  messages: string;
  /** Its exit status: 0 all converted, 1 some lines not converted or the input stopped. */
  status: number;
}

/** A conversion fed piece by piece, for input of any size. */
export interface TextConverter {
  /** The next piece of input (it may split lines and UTF-8 sequences anywhere); returns the text converted so far. */
  push(chunk: string | Uint8Array | ArrayBuffer): string;
  /** Ends the input: the rest of the text, the messages and the status. */
  finish(): ConvertResult;
}

/** A TextConverter whose text comes as bytes (the option bytes). */
export interface ByteConverter {
  push(chunk: string | Uint8Array | ArrayBuffer): Uint8Array;
  finish(): Omit<ConvertResult, 'text'> & { text: Uint8Array };
}

export class Geoid {
  /**
   * Opens a grid: without a source the EGM96 grid shipped in the package;
   * else the project's grid, GTX, ISG, NGS .bin or PGM (GeoTIFF is refused
   * in this build). A refused grid rejects with an Error carrying the C
   * library's message.
   */
  static open(source?: GridSource | null, options?: OpenOptions): Promise<Geoid>;
  /** N in metres at a point (degrees, any longitude); NaN where the grid has no height. */
  height(lat: number, lon: number): number;
  /** N at every point (degrees); NaN where there is no height. */
  heights(lat: Float64Array | readonly number[], lon: Float64Array | readonly number[]): Float64Array;
  /** The orthometric height H = h - N of the ellipsoidal height h. */
  orthometric(lat: number, lon: number, h: number): number;
  /** The ellipsoidal height h = H + N of the orthometric height H. */
  ellipsoidal(lat: number, lon: number, H: number): number;
  /** Lines of text converted byte for byte as `geoidheight points` converts them. Options it refuses throw its message. */
  convertText(text: string | Uint8Array | ArrayBuffer, options?: ConvertOptions): ConvertResult;
  /** The streaming form of convertText; one converter of a Geoid is open at a time. */
  textConverter(options: ConvertOptions & { bytes: true }): ByteConverter;
  textConverter(options?: ConvertOptions): TextConverter;
  /** Frees the grid and the module's memory. */
  close(): void;
}

export default Geoid;

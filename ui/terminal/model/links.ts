// Which terminal text is a web link. Pure, so the rule can be checked case by case without a terminal.

// Starts with http:// or https:// in one letter case; runs up to white space, quotes or characters that
// are unsafe in URLs; never ends on punctuation or a bracket, which usually belong to the prose around it.
const LINK = /(?:https?|HTTPS?):\/\/[^\s"'`!*(){}|\\^<>]*[^\s"'`:,.!?{}|\\^~[\]()<>]/g;

// The model is checked without the DOM library; URL is a global of every place it runs.
declare const URL: new (text: string) => {
  readonly protocol: string;
  readonly username: string;
  readonly password: string;
  readonly hostname: string;
};

export interface FoundLink {
  /** Position of the link's first character in the searched text (UTF-16 code units). */
  index: number;
  text: string;
}

/**
 * Whether the text parses as an absolute URL whose scheme, user, password and host read as the text
 * begins (ignoring case): a parser that reads the text differently from how it looks (a percent-encoded
 * user, a punycode host) would send the user somewhere other than what they were shown.
 */
export function isPlainUrl(text: string): boolean {
  let url: InstanceType<typeof URL>;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  const { protocol, username, password, hostname } = url;
  const credentials = username !== '' || password !== '' ? `${username}${password === '' ? '' : `:${password}`}@` : '';
  return text.toLowerCase().startsWith(`${protocol}//${credentials}${hostname}`.toLowerCase());
}

/** Every link in the text, in order. */
export function findLinks(text: string): FoundLink[] {
  const found: FoundLink[] = [];
  for (const match of text.matchAll(LINK)) {
    if (isPlainUrl(match[0])) found.push({ index: match.index, text: match[0] });
  }
  return found;
}

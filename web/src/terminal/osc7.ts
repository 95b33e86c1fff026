// The shells report their folder before every prompt as OSC 7 with
// "file://" + percent-encoded path (no host). Only a report about this machine
// (no host or "localhost") is taken, and its
// path must decode to a plain absolute path: anything printed in the terminal
// can send such a report, so a malformed one is ignored rather than guessed at.
export function parseOsc7(data: string): string | null {
  const prefix = 'file://';
  if (!data.startsWith(prefix)) return null;
  const rest = data.slice(prefix.length);
  const slash = rest.indexOf('/');
  if (slash < 0) return null;
  const host = rest.slice(0, slash).toLowerCase();
  if (host && host !== 'localhost') return null;
  let path: string;
  try {
    path = decodeURIComponent(rest.slice(slash));
  } catch {
    return null;
  }
  // Control characters never belong to a folder we would show or reveal.
  if (/[\u0000-\u001f\u007f]/.test(path)) return null;
  return path;
}

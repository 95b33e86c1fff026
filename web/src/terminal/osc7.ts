// The shells report their folder before every prompt as OSC 7 with
// "file://" + host + path; the path is sent as the shell has it.
export function parseOsc7(data: string): string | null {
  const prefix = 'file://';
  if (!data.startsWith(prefix)) return null;
  const rest = data.slice(prefix.length);
  const slash = rest.indexOf('/');
  if (slash < 0) return null;
  const path = rest.slice(slash);
  return path.length > 0 ? path : null;
}

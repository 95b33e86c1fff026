// Output arrives as standard Base64 of the raw bytes the shell wrote. The bytes
// go to the emulator as they are: a UTF-8 character or an escape sequence cut
// between two chunks is put back together by its stateful decoder and parser.

interface Uint8ArrayWithBase64 {
  fromBase64?: (text: string) => Uint8Array;
}

export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Uint8ArrayWithBase64).fromBase64;
  if (native) {
    try {
      return native(text);
    } catch {
      return new Uint8Array(0);
    }
  }
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return new Uint8Array(0);
  }
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

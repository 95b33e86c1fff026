// The page side of the JSON message bridge shared by both pages.

export type Message = { type: string; [key: string]: unknown };

interface WebKitBridgeWindow {
  webkit?: { messageHandlers?: { bridge?: { postMessage(body: unknown): void } } };
}

export function post(message: Message): void {
  const handler = (window as unknown as WebKitBridgeWindow).webkit?.messageHandlers?.bridge;
  if (handler) handler.postMessage(message);
}

// Installs `window[name].receive` and only then announces readiness, so the
// native side never sends into a page that cannot take it.
export function installBridge(name: '__bridge' | '__termBridge', receive: (msg: Message) => void): void {
  (window as unknown as Record<string, unknown>)[name] = {
    receive(msg: unknown) {
      if (msg && typeof msg === 'object' && typeof (msg as Message).type === 'string') {
        receive(msg as Message);
      }
    },
  };
  post({ type: 'ready' });
}

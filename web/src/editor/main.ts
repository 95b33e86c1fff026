import "./editor.css";
import { installBridge, Message } from '../bridge';

function receive(_msg: Message): void {
  // Messages are handled by the editor once it is mounted.
}

installBridge('__bridge', receive);

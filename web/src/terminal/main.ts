import "./terminal.css";
import { installBridge, Message } from '../bridge';

function receive(_msg: Message): void {
  // Messages are handled by the terminal tabs once they are mounted.
}

installBridge('__termBridge', receive);

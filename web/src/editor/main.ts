import 'katex/dist/katex.min.css';
import './editor.css';
import katexInlineCss from 'kestro:katex-inline-css';
import { installBridge } from '../bridge';
import { Controller } from './page/controller';

const root = document.getElementById('app') ?? document.body;
const controller = new Controller(root, { katexCss: () => katexInlineCss });

installBridge('__bridge', (msg) => controller.receive(msg));

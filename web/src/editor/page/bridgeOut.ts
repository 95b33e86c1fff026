import { post } from '../../bridge';
export { post };

export function log(level: 'log' | 'warn' | 'error', text: string): void {
  post({ type: 'console', level, text });
}

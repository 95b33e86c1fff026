// CodeMirror language support for every code language the native side names.
import type { Extension } from '@codemirror/state';
import { StreamLanguage } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { json } from '@codemirror/lang-json';
import { yaml } from '@codemirror/lang-yaml';
import { xml } from '@codemirror/lang-xml';
import { css } from '@codemirror/lang-css';
import { sass } from '@codemirror/lang-sass';
import { less } from '@codemirror/lang-less';
import { javascript } from '@codemirror/lang-javascript';
import { python } from '@codemirror/lang-python';
import { java } from '@codemirror/lang-java';
import { cpp } from '@codemirror/lang-cpp';
import { go } from '@codemirror/lang-go';
import { rust } from '@codemirror/lang-rust';
import { php } from '@codemirror/lang-php';
import { sql, PLSQL } from '@codemirror/lang-sql';
import { properties } from '@codemirror/legacy-modes/mode/properties';
import { csharp, kotlin, c as clikeC } from '@codemirror/legacy-modes/mode/clike';
import { ruby } from '@codemirror/legacy-modes/mode/ruby';
import { swift } from '@codemirror/legacy-modes/mode/swift';
import { lua } from '@codemirror/legacy-modes/mode/lua';
import { perl } from '@codemirror/legacy-modes/mode/perl';
import { shell } from '@codemirror/legacy-modes/mode/shell';
import { diff } from '@codemirror/legacy-modes/mode/diff';

export const CODE_LANGUAGES = ['plsql', 'json', 'yaml', 'ini', 'xml', 'css', 'scss', 'less', 'javascript', 'typescript', 'python',
  'java', 'c', 'cpp', 'csharp', 'go', 'rust', 'ruby', 'php', 'kotlin', 'swift', 'lua', 'perl', 'bash', 'diff', 'text'] as const;

export function languageFor(lang: string | null | undefined): Extension {
  switch ((lang ?? '').toLowerCase()) {
    case 'markdown': return markdown({ base: markdownLanguage });
    case 'plsql': case 'sql': return sql({ dialect: PLSQL });
    case 'json': return json();
    case 'yaml': return yaml();
    case 'ini': return StreamLanguage.define(properties);
    case 'xml': return xml();
    case 'css': return css();
    case 'scss': return sass();
    case 'less': return less();
    case 'javascript': return javascript({ jsx: true });
    case 'typescript': return javascript({ typescript: true, jsx: true });
    case 'python': return python();
    case 'java': return java();
    case 'c': return StreamLanguage.define(clikeC);
    case 'cpp': return cpp();
    case 'csharp': return StreamLanguage.define(csharp);
    case 'go': return go();
    case 'rust': return rust();
    case 'ruby': return StreamLanguage.define(ruby);
    case 'php': return php();
    case 'kotlin': return StreamLanguage.define(kotlin);
    case 'swift': return StreamLanguage.define(swift);
    case 'lua': return StreamLanguage.define(lua);
    case 'perl': return StreamLanguage.define(perl);
    case 'bash': case 'sh': case 'shell': return StreamLanguage.define(shell);
    case 'diff': return StreamLanguage.define(diff);
    default: return [];
  }
}

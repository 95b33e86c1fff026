declare module 'kestro:katex-inline-css' {
  const css: string;
  export default css;
}

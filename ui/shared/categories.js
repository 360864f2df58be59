// Site categories belong to the browser extension, which counts time per web site. This
// program counts desktop programs only and has no site categories, so the module is empty.
export {};

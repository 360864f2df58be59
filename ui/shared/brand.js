// The ORVEN wordmark: the product name as five filled outlines in a 470 × 100 box, one
// per letter, heavy and wide. The page carries inline copies in index.html; the card kit
// draws the same outlines on canvas.

export const WORDMARK_BOX = { w: 470, h: 100 };

// Letters with counters (O, R) are filled even-odd, so the inner outline cuts the hole.
export const WORDMARK = [
  {
    letter: 'O',
    rule: 'evenodd',
    d: 'M38 0H48A38 38 0 0 1 86 38V62A38 38 0 0 1 48 100H38A38 38 0 0 1 0 62V38A38 38 0 0 1 38 0Z'
      + 'M38 24A14 14 0 0 0 24 38V62A14 14 0 0 0 38 76H48A14 14 0 0 0 62 62V38A14 14 0 0 0 48 24Z',
  },
  {
    letter: 'R',
    rule: 'evenodd',
    d: 'M96 0H152A30 30 0 0 1 182 30V32A30 30 0 0 1 164 59.5L184 100H157L138 62H120V100H96Z'
      + 'M120 22V40H150A9 9 0 0 0 150 22Z',
  },
  { letter: 'V', rule: 'nonzero', d: 'M192 0H218L235 70L252 0H278L248 100H222Z' },
  { letter: 'E', rule: 'nonzero', d: 'M288 0H372V22H312V39H366V61H312V78H372V100H288Z' },
  { letter: 'N', rule: 'nonzero', d: 'M384 0H408L446 58V0H470V100H446L408 42V100H384Z' },
];

// The wordmark as inline SVG text, filled with the current text colour.
export function wordmarkSVG(className = 'wm') {
  const paths = WORDMARK.map((p) => `<path fill-rule="${p.rule}" d="${p.d}"/>`).join('');
  return `<svg class="${className}" viewBox="0 0 ${WORDMARK_BOX.w} ${WORDMARK_BOX.h}" role="img" `
    + `aria-label="ORVEN" fill="currentColor">${paths}</svg>`;
}

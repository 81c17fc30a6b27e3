import { describe, expect, it } from 'vitest';
import { builtInEntry, entriesOfFeed, validateEntries } from './feed';

const entry = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `ad-${String(n)}`,
  title: `Title ${String(n)}`,
  text: `Text ${String(n)}`,
  url: `https://example.com/${String(n)}`,
  ...extra,
});
const ids = (list: readonly { id: string }[]) => list.map((e) => e.id);
const pair = '\u{1F600}'; // two UTF-16 units

describe('validation of the feed entries', () => {
  const cases: { name: string; input: unknown[]; check: (out: ReturnType<typeof validateEntries>) => void }[] = [
    {
      name: '15 valid entries keep the first 10',
      input: Array.from({ length: 15 }, (_, i) => entry(i)),
      check: (out) => expect(ids(out)).toEqual(Array.from({ length: 10 }, (_, i) => `ad-${String(i)}`)),
    },
    {
      name: 'the limit of 10 counts after dropping',
      input: [null, entry(0, { url: 'http://x' }), ...Array.from({ length: 11 }, (_, i) => entry(i + 1))],
      check: (out) => expect(ids(out)).toEqual(Array.from({ length: 10 }, (_, i) => `ad-${String(i + 1)}`)),
    },
    {
      name: 'an http URL, a null image, a null entry, a missing or non-text field are dropped; the rest stay',
      input: [
        entry(1, { url: 'http://example.com' }),
        entry(2, { image: null }),
        null,
        entry(3),
        'text',
        [entry(4)],
        { ...entry(5), title: 5 },
        { id: 'no-text', title: 't', url: 'https://e.com' },
        entry(6, { image: 'http://example.com/a.png' }),
        entry(7, { url: 'HTTPS://example.com' }),
        entry(8, { image: 'https://example.com/a.png' }),
      ],
      check: (out) => expect(ids(out)).toEqual(['ad-3', 'ad-8']),
    },
    {
      name: 'an accent that is no hex colour is dropped, the entry kept; #0f0 and #A1B2C3D4 kept',
      input: [entry(1, { accent: 'red' }), entry(2, { accent: '#0f0' }), entry(3, { accent: '#A1B2C3D4' }), entry(4, { accent: '#12' }), entry(5, { accent: '#0f0;background:red' })],
      check: (out) => expect(out.map((e) => e.accent ?? null)).toEqual([null, '#0f0', '#A1B2C3D4', null, null]),
    },
    {
      name: 'id is cut to 100 units, title and text to 500',
      input: [entry(1, { id: 'i'.repeat(150), title: 't'.repeat(600), text: 'x'.repeat(501) })],
      check: ([e]) => expect([e?.id.length, e?.title.length, e?.text.length]).toEqual([100, 500, 500]),
    },
    {
      name: 'a cut that would split a surrogate pair drops the pair: 499 units, no broken character',
      input: [entry(1, { title: 'a'.repeat(499) + pair + 'tail', text: 'b'.repeat(498) + pair + 'c' })],
      check: ([e]) => {
        expect(e?.title).toBe('a'.repeat(499));
        expect(e?.text).toBe('b'.repeat(498) + pair);
      },
    },
    {
      name: 'other members are kept as they came',
      input: [entry(1, { campaign: { week: 3 } })],
      check: ([e]) => expect(e?.campaign).toEqual({ week: 3 }),
    },
  ];
  it.each(cases)('$name', ({ input, check }) => {
    check(validateEntries(input));
  });
});

describe('a feed document', () => {
  it.each([
    ['not JSON', '{ads:'],
    ['null', 'null'],
    ['an array', '[]'],
    ['no ads', '{}'],
    ['ads not an array', '{"ads":{"0":{}}}'],
  ])('%s is no feed', (_, text) => {
    expect(entriesOfFeed(text)).toBeNull();
  });

  it('gives the validated list, which may be empty', () => {
    expect(entriesOfFeed(JSON.stringify({ ads: [entry(1), null] }))?.map((e) => e.id)).toEqual(['ad-1']);
    expect(entriesOfFeed('{"ads":[null]}')).toEqual([]);
  });
});

it('the built-in entry points at the maker and shows the logo it is given', () => {
  expect(builtInEntry('https://kavrostudio.com', '/assets/logo.png')).toMatchObject({
    id: 'kavro-studio',
    title: 'Kavro Studio',
    url: 'https://kavrostudio.com',
    image: '/assets/logo.png',
    accent: '#e5485a',
  });
});

import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, test } from 'vitest';
import ImageDiffView from './ImageDiffView.svelte';
import { imageChange, swipePosition } from './imageDiff';

const OLD = 'data:image/png;base64,T0xE';
const NEW = 'data:image/png;base64,TkVX';

test.each([
  [OLD, NEW, 'modified'],
  [null, NEW, 'added'],
  [OLD, null, 'deleted'],
  [null, null, null],
])('imageChange(%s, %s) = %s', (oldUrl, newUrl, change) => {
  expect(imageChange(oldUrl, newUrl)).toBe(change);
});

test.each([
  [150, 100, 200, 25],
  [100, 100, 200, 0],
  [40, 100, 200, 0],
  [300, 100, 200, 100],
  [900, 100, 200, 100],
  [133, 100, 200, 17],
  [5, 0, 0, 0],
])('swipePosition(x=%d, left=%d, width=%d) = %d', (x, left, width, pos) => {
  expect(swipePosition(x, left, width)).toBe(pos);
});

function loaded(img: Element, width: number, height: number) {
  Object.defineProperty(img, 'naturalWidth', { value: width });
  Object.defineProperty(img, 'naturalHeight', { value: height });
  return fireEvent.load(img);
}

describe('ImageDiffView', () => {
  test('an added image: one view, no modes, its size once loaded', async () => {
    const { container, queryByText } = render(ImageDiffView, { oldUrl: null, newUrl: NEW, filename: 'p.png' });
    expect(container.querySelector('.filename')?.textContent).toBe('p.png');
    expect(container.querySelector('.status-tag.added')?.textContent).toBe('Added');
    expect(queryByText('2-Up')).toBeNull();
    const imgs = container.querySelectorAll('img');
    expect([...imgs].map((i) => i.getAttribute('src'))).toEqual([NEW]);
    expect(container.querySelector('.single-view.added .dims')).toBeNull();
    await loaded(imgs[0], 64, 32);
    expect(container.querySelector('.single-view.added .dims')?.textContent).toBe('64 × 32 px');
  });

  test('both reads failed: header only', () => {
    const { container } = render(ImageDiffView, { oldUrl: null, newUrl: null, filename: 'p.png' });
    expect(container.querySelector('.status-tag')).toBeNull();
    expect(container.querySelector('.image-body')?.children).toHaveLength(0);
  });

  test('a modified image in 2-Up shows both sizes; an image that fails leaves its size out', async () => {
    const { container, getByTitle } = render(ImageDiffView, { oldUrl: OLD, newUrl: NEW, filename: 'p.png' });
    expect(getByTitle('Side by side').classList.contains('active')).toBe(true);
    const [before, after] = container.querySelectorAll('.pane img');
    await loaded(before, 10, 20);
    await fireEvent.error(after);
    expect([...container.querySelectorAll('.pane-header')].map((h) => h.textContent)).toEqual([
      'Before10 × 20 px',
      'After',
    ]);
  });

  test('swipe: a press starts dragging without moving, moves follow the pointer and stop at the edges', async () => {
    const { container, getByTitle } = render(ImageDiffView, { oldUrl: OLD, newUrl: NEW, filename: 'p.png' });
    await fireEvent.click(getByTitle('Swipe comparison'));
    const region = container.querySelector<HTMLElement>('[aria-label="Image swipe comparison"]')!;
    region.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 100 }) as DOMRect;
    const clip = () => container.querySelector<HTMLElement>('.swipe-clip')!.style.width;

    await fireEvent.mouseMove(window, { clientX: 150 });
    expect(clip()).toBe('50%');
    await fireEvent.mouseDown(region, { clientX: 150 });
    expect(clip()).toBe('50%');
    await fireEvent.mouseMove(window, { clientX: 150 });
    expect(clip()).toBe('25%');
    await fireEvent.mouseMove(window, { clientX: 5000 });
    expect(clip()).toBe('100%');
    await fireEvent.mouseMove(window, { clientX: -50 });
    expect(clip()).toBe('0%');
    await fireEvent.mouseUp(window);
    await fireEvent.mouseMove(window, { clientX: 200 });
    expect(clip()).toBe('0%');

    // The position survives a change of mode.
    await fireEvent.click(getByTitle('Side by side'));
    await fireEvent.click(getByTitle('Swipe comparison'));
    expect(clip()).toBe('0%');
  });

  test('onion skin lays the new image over the old one at the chosen opacity', async () => {
    const { container, getByTitle } = render(ImageDiffView, { oldUrl: OLD, newUrl: NEW, filename: 'p.png' });
    await fireEvent.click(getByTitle('Onion skin overlay'));
    const slider = container.querySelector<HTMLInputElement>('input[type="range"]')!;
    const top = () => container.querySelector<HTMLElement>('.onion-new')!;
    expect(top().style.opacity).toBe('0.5');
    expect(container.querySelector('.opacity-value')?.textContent).toBe('50%');
    for (const [value, opacity] of [['0', '0'], ['100', '1']]) {
      await fireEvent.input(slider, { target: { value } });
      expect(top().style.opacity).toBe(opacity);
    }
    expect(container.querySelector('.onion-old')?.getAttribute('src')).toBe(OLD);
  });
});

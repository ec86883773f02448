/** Images that can be drawn straight from their source; storage paths arrive through the image cache. */
export class DirectImages {
  private readonly map = new Map<string, HTMLImageElement | null>();
  constructor(private readonly onLoad: () => void) {}
  get(src: string): CanvasImageSource | undefined {
    if (!src || !/^(data:|blob:|https?:|\/)/.test(src)) return undefined;
    let img = this.map.get(src);
    if (img === undefined) {
      img = new Image();
      img.onload = this.onLoad;
      img.onerror = () => this.map.set(src, null);
      img.src = src;
      this.map.set(src, img);
    }
    return img && img.complete && img.naturalWidth > 0 ? img : undefined;
  }
}

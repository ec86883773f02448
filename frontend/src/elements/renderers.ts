import { installNoteRenderer } from "./note/renderer";
import { installTodoRenderer } from "./todo/renderer";
import { installSwatchRenderer } from "./swatch/renderer";
import { installDrawingRenderer } from "./drawing/renderer";
import { installColumnRenderer } from "./column/renderer";
import { installImageRenderer } from "./image/renderer";
import { installConnectorKind } from "./connector/controller";
import { installGuideKind } from "./guide/controller";
import { installLinkKind } from "./link/controller";

// Each kind's own drawing replaces the canvas's plain stand-in for it.
export function installElementRenderers(): void {
  installNoteRenderer();
  installTodoRenderer();
  installSwatchRenderer();
  installDrawingRenderer();
  installColumnRenderer();
  installImageRenderer();
  installConnectorKind();
  installGuideKind();
  installLinkKind();
}

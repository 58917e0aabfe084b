/* The image editor's filter "Halvora...": the layer, or the bounding box of the selection on
   it, goes to the program through an exchange file; when the program ends with OK the result
   comes back as one undo step, merged through the selection mask, alpha kept. */

#include "gimp/GimpHandOver.h"

#include <libgimp/gimp.h>

#include <stdlib.h>

#define HALVORA_PROCEDURE "plug-in-halvora"

static void Query(void);
static void Run(const gchar* Name, gint ParamCount, const GimpParam* Params, gint* ReturnCount,
                GimpParam** Returns);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, Query, Run};

MAIN()

static void Query(void)
{
  static const GimpParamDef Arguments[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_IMAGE, "image", "Input image"},
      {GIMP_PDB_DRAWABLE, "drawable", "Input drawable (an RGB or RGBA layer)"},
  };
  gimp_install_procedure(HALVORA_PROCEDURE, "Corrects light, contrast and colour in Halvora",
                         "Hands the layer, or the bounding box of the selection on it, to Halvora and takes the "
                         "corrected pixels back when Halvora is closed with OK; the selection mask and the alpha "
                         "channel are kept. Cancel in Halvora leaves the layer untouched.",
                         "Morvane", "Morvane", "2026", "Halvora...", "RGB*", GIMP_PLUGIN, G_N_ELEMENTS(Arguments), 0,
                         Arguments, NULL);
  gimp_plugin_menu_register(HALVORA_PROCEDURE, "<Image>/Filters/Light and Shadow");
}

/* While the program runs: the progress bar shows that something is going on, and the plug-in
   answers the editor's messages. */
static void Serve(void* Data)
{
  static int Turn = 0;
  (void)Data;
  if (++Turn % 10 == 0)
    gimp_progress_pulse();
  while (g_main_context_pending(NULL))
    g_main_context_iteration(NULL, FALSE);
}

static GimpPDBStatusType HandOver(gint32 Drawable, gchar** Message)
{
  gint X, Y, Width, Height;
  /* A selection that misses the layer leaves nothing to do. */
  if (!gimp_drawable_mask_intersect(Drawable, &X, &Y, &Width, &Height))
    return GIMP_PDB_SUCCESS;
  const gboolean Alpha = gimp_drawable_has_alpha(Drawable);
  const gint Planes = Alpha ? 4 : 3;
  /* Eight bits per channel in the sRGB curve, whatever precision the image has. */
  const Babl* Format = babl_format(Alpha ? "R'G'B'A u8" : "R'G'B' u8");
  guchar* Pixels = g_try_malloc((gsize)Width * (gsize)Height * (gsize)Planes);
  if (!Pixels) {
    *Message = g_strdup("Not enough memory");
    return GIMP_PDB_EXECUTION_ERROR;
  }
  GeglBuffer* Buffer = gimp_drawable_get_buffer(Drawable);
  gegl_buffer_get(Buffer, GEGL_RECTANGLE(X, Y, Width, Height), 1.0, Format, Pixels, GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  g_object_unref(Buffer);

  gimp_progress_init("Halvora");
  char* Text = NULL;
  const THalvoraHandOver Result = HalvoraHandOver(Pixels, Width, Height, Planes, X, Y, Serve, NULL, &Text);
  GimpPDBStatusType Status = GIMP_PDB_SUCCESS;
  if (Result == HALVORA_HAND_OVER_COPIED) {
    /* The shadow buffer merged through the selection mask, as one undo step. */
    GeglBuffer* Shadow = gimp_drawable_get_shadow_buffer(Drawable);
    gegl_buffer_set(Shadow, GEGL_RECTANGLE(X, Y, Width, Height), 0, Format, Pixels, GEGL_AUTO_ROWSTRIDE);
    g_object_unref(Shadow);
    gimp_drawable_merge_shadow(Drawable, TRUE);
    gimp_drawable_update(Drawable, X, Y, Width, Height);
  } else if (Result == HALVORA_HAND_OVER_CANCELLED) {
    Status = GIMP_PDB_CANCEL;
  } else {
    *Message = g_strdup(Text ? Text : "Halvora");
    Status = GIMP_PDB_EXECUTION_ERROR;
  }
  free(Text);
  g_free(Pixels);
  gimp_progress_end();
  return Status;
}

static void Run(const gchar* Name, gint ParamCount, const GimpParam* Params, gint* ReturnCount, GimpParam** Returns)
{
  static GimpParam Values[2];
  static gchar* Message = NULL;
  (void)Name;
  g_free(Message);
  Message = NULL;
  *Returns = Values;
  *ReturnCount = 1;
  Values[0].type = GIMP_PDB_STATUS;

  GimpPDBStatusType Status = GIMP_PDB_CALLING_ERROR;
  if (ParamCount >= 3 && gimp_item_is_drawable(Params[2].data.d_drawable)) {
    const gint32 Drawable = Params[2].data.d_drawable;
    const GimpRunMode Mode = (GimpRunMode)Params[0].data.d_int32;
    if (!gimp_drawable_is_rgb(Drawable)) {
      Message = g_strdup("Halvora works on RGB and RGBA layers only");
    } else {
      gegl_init(NULL, NULL);
      Status = HandOver(Drawable, &Message);
      if (Status == GIMP_PDB_SUCCESS && Mode != GIMP_RUN_NONINTERACTIVE)
        gimp_displays_flush();
    }
  }
  Values[0].data.d_status = Status;
  if (Message) {
    *ReturnCount = 2;
    Values[1].type = GIMP_PDB_STRING;
    Values[1].data.d_string = Message;
  }
}

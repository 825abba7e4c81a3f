#pragma once
// Pixel effects of the renderer on premultiplied ARGB images: gaussian blur, the growing or
// shrinking of a silhouette (shadow spread), and the reduction of bitmaps. Plain loops over the pixels, so results are the same
// on every run and thread.
#include <QColor>
#include <QImage>

namespace host::effects {

// Blurs every channel with a gaussian of the given deviation (pixels), approximated by three box
// passes; pixels beyond the border count as transparent.
void gaussianBlur(QImage &image, double sigma);

// How far, in pixels, gaussianBlur() carries a pixel: a picture cut from a larger one gets the
// same blurred pixels as the larger one when it reaches this much beyond the part that is kept.
int gaussianReach(double sigma);

// Turns the image into its silhouette (black, the image's alpha) grown by radius pixels, or
// shrunk when radius is negative.
void spreadSilhouette(QImage &image, int radius);

// Paints every pixel with the colour, keeping the image's alpha as coverage.
void colorize(QImage &image, const QColor &color);

// The host's colour controls on every pixel: the hue turned by an angle (radians), then
// saturation (1 keeps it), brightness added (0 keeps it) and contrast about the middle grey (1
// keeps it). Alpha is kept.
void colorControls(QImage &image, double hue, double saturation, double brightness, double contrast);

// A copy of the image reduced to the size (no larger than the image on either side), as the host
// reduces bitmaps with a high-quality filter: a Lanczos-3 filter (after area averaging for very
// large reductions), so edges keep their contrast where averaging alone would soften them. A
// premultiplied ARGB image.
QImage reduced(const QImage &image, QSize size);

} // namespace host::effects

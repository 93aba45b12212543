#pragma once
// Where a CEGUI image cuts its texture: the texture and the pixel area a BasicImage
// keeps to itself. Header only.

#include <CEGUI/BasicImage.h>

struct ImageFields : CEGUI::BasicImage {
    static CEGUI::Texture* Texture(const CEGUI::Image& image)
    {
        return static_cast<const CEGUI::BasicImage&>(image).*(&ImageFields::d_texture);
    }
    static const CEGUI::Rectf& Area(const CEGUI::Image& image)
    {
        return static_cast<const CEGUI::BasicImage&>(image).*(&ImageFields::d_area);
    }
};

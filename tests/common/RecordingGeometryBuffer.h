#pragma once
// A CEGUI geometry buffer that only keeps what is drawn into it, so that a test
// can see which part of its texture an image cuts. Header only.

#include <algorithm>
#include <vector>

#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Rect.h>
#include <CEGUI/Vertex.h>

class RecordingGeometryBuffer : public CEGUI::GeometryBuffer {
public:
    void draw() const override {}
    void setTranslation(const CEGUI::Vector3f&) override {}
    void setRotation(const CEGUI::Quaternion&) override {}
    void setPivot(const CEGUI::Vector3f&) override {}
    void setClippingRegion(const CEGUI::Rectf&) override {}
    void appendVertex(const CEGUI::Vertex& v) override { m_Vertices.push_back(v); }
    void appendGeometry(const CEGUI::Vertex* const v, CEGUI::uint n) override { m_Vertices.insert(m_Vertices.end(), v, v + n); }
    void setActiveTexture(CEGUI::Texture*) override {}
    void reset() override { m_Vertices.clear(); }
    CEGUI::Texture* getActiveTexture() const override { return nullptr; }
    CEGUI::uint getVertexCount() const override { return static_cast<CEGUI::uint>(m_Vertices.size()); }
    CEGUI::uint getBatchCount() const override { return 1; }
    void setRenderEffect(CEGUI::RenderEffect*) override {}
    CEGUI::RenderEffect* getRenderEffect() override { return nullptr; }
    void setClippingActive(const bool) override {}
    bool isClippingActive() const override { return false; }

    // The sheet rectangle the drawn image came from, in pixels of a sheet of `sheet` size.
    CEGUI::Rectf SheetArea(const CEGUI::Sizef& sheet) const
    {
        CEGUI::Rectf r(1e9f, 1e9f, -1e9f, -1e9f);
        for (const CEGUI::Vertex& v : m_Vertices) {
            r.d_min.d_x = std::min(r.d_min.d_x, v.tex_coords.d_x * sheet.d_width);
            r.d_min.d_y = std::min(r.d_min.d_y, v.tex_coords.d_y * sheet.d_height);
            r.d_max.d_x = std::max(r.d_max.d_x, v.tex_coords.d_x * sheet.d_width);
            r.d_max.d_y = std::max(r.d_max.d_y, v.tex_coords.d_y * sheet.d_height);
        }
        return r;
    }

private:
    std::vector<CEGUI::Vertex> m_Vertices;
};
